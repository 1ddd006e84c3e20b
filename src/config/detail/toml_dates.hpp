// The TOML text of toml++'s date and time values, shared by the settings file reader and the
// `config set` value parser so both write a value the same way.
#pragma once

#include <string>

#include <toml++/toml.h>

namespace sorvik::config::detail {

// "2024-01-31"
std::string date_text(const toml::date& d);
// "09:30:00", with the fraction of a second only as long as it needs to be: "09:30:00.25".
std::string time_text(const toml::time& t);
// date "T" time, then "Z" for a zero offset or "+01:00" / "-05:30" for others; nothing after a
// local date-time.
std::string date_time_text(const toml::date_time& dt);

}  // namespace sorvik::config::detail
