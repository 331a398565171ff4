// placeholder: replaced on merge
#include "native-host/migration.h"

namespace native_host {

std::expected<std::vector<std::string>, std::string> migrate_legacy_app_data(const std::filesystem::path&) {
    return std::vector<std::string>{};
}

}  // namespace native_host
