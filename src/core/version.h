// Version texts. They are constants, joined from their parts when the program
// is compiled, so any layer may read them at any time, also while static
// objects are built.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kvp {

namespace version_detail {

// The parts one after another, with a terminating zero.
template <const std::string_view&... Parts>
struct Joined {
    static constexpr std::size_t size = (Parts.size() + ...);
    static constexpr std::array<char, size + 1> text = [] {
        std::array<char, size + 1> out{};
        std::size_t i = 0;
        for (std::string_view part : {Parts...}) {
            for (char c : part) out[i++] = c;
        }
        return out;
    }();
    static constexpr std::string_view view{text.data(), size};
};

inline constexpr std::string_view dot = ".";
inline constexpr std::string_view build = " Build ";
inline constexpr std::string_view linux_prefix = "Linux/";
inline constexpr std::string_view open = " (";
inline constexpr std::string_view close = ")";

}  // namespace version_detail

inline constexpr std::string_view version_string = "0.7.9";
inline constexpr std::string_view build_string = "9510";
inline constexpr std::string_view version_dotted =
    version_detail::Joined<version_string, version_detail::dot, build_string>::view;
inline constexpr std::string_view version_build =
    version_detail::Joined<version_string, version_detail::build, build_string>::view;
inline constexpr std::string_view module_code_name = "20-ZN3 ~ Vessal";
// The processor the module set is tuned for, as the banners name it.
inline constexpr std::string_view target_processor = "Zen 3 Vermeer (x64 ADX)";
inline constexpr std::string_view platform_module =
    version_detail::Joined<version_detail::linux_prefix, module_code_name>::view;
inline constexpr std::string_view version_dotted_full =
    version_detail::Joined<version_dotted, version_detail::open, platform_module, version_detail::close>::view;
inline constexpr std::string_view version_build_full =
    version_detail::Joined<version_build, version_detail::open, platform_module, version_detail::close>::view;

}  // namespace kvp
