// Fuzz target for the command argument reader: a JSON payload read under each of its keys by
// every argument and record reader, and the whole value by each record reader.
#include "app/json/argument_reader.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    app::Payload payload;
    payload.json = app::Json::parse(data, data + size, nullptr, false);
    if (payload.json.is_discarded()) return 0;
    (void)app::read_entry_input(payload.json);
    (void)app::read_field_input(payload.json);
    (void)app::read_otp_choices(payload.json);
    (void)app::read_copy_request(payload.json);
    (void)app::read_gen_options(payload.json);
    (void)app::read_import_mode(payload.json);
    if (payload.json.is_object()) {
        const app::Args args("fuzz", payload);
        std::vector<std::string> names{"absent"};
        for (const auto& [key, value] : payload.json.items()) names.push_back(key);
        for (const auto& name : names) {
            (void)args.text(name);
            (void)args.opt_text(name);
            (void)args.path(name);
            (void)args.opt_path(name);
            (void)args.opt_secret(name);
            (void)args.index(name);
            (void)args.boolean(name);
            (void)args.text_list(name);
            (void)args.record(name, app::read_entry_input);
            (void)args.record(name, app::read_otp_choice);
            (void)args.record(name, app::read_gen_options);
        }
    }
    app::scrub_json(payload.json);
    return 0;
}
