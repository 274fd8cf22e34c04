#include "stress/stress_settings_loader.h"

#include <optional>

#include "config/object.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/files/config_file.h"
#include "stress/stress_records.h"

namespace kvp {

std::unique_ptr<StressSettings> load_stress_settings(const std::string& key, uint64_t* asked_total) {
    // The same prompt as every other loaded file; when the input ended before
    // any path was typed nobody chose a file, and nothing is loaded.
    std::optional<std::string> path = kvp::prompt_config_path(false);
    if (!path) return nullptr;
    try {
        std::unique_ptr<kvp::ConfigNode> root = kvp::parse_config_text(*path);
        const kvp::Object& section = root->expect_object("").get_object(key);
        auto settings = std::make_unique<StressSettings>(StressTest::configure(section));
        if (asked_total != nullptr) *asked_total = StressTest::asked_seconds_total(section);
        return settings;
    } catch (const kvp::Exception& e) {
        e.print();
        kvp::Console::pause('w');
    }
    return nullptr;
}

}  // namespace kvp
