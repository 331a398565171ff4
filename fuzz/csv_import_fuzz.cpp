// Fuzz target for CSV import: recognising the exporting program from the header row and
// building entries (TOTP cells, folders, tags, URLs) into a fresh vault.
#include "core/csv_import.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::Vault vault{kdbx::Database::fresh(kdbx::FormatSettings{}), std::nullopt, {}};
    (void)core::import_csv(vault, {data, size}, "Imported");
    return 0;
}
