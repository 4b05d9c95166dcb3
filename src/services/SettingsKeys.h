#pragma once

#include <QLatin1StringView>

// Where each remembered value lives in the settings store. The names are the ones the program has
// always used, so a store carried over from an older installation keeps working.
namespace SettingsKeys {

inline constexpr QLatin1StringView ProgramKey{"Software\\Ludrick"};

// Options of the Settings page and the language, text values in ProgramKey.
inline constexpr QLatin1StringView Idletime{"Idletime"};
inline constexpr QLatin1StringView ThreadPriority{"ThreadPriority"};
inline constexpr QLatin1StringView NewAdsImmediately{"NewAdsImmediately"};
inline constexpr QLatin1StringView NewAdsOnly{"NewAdsOnly"};
inline constexpr QLatin1StringView Sprache{"Sprache"};

// The proxy fields: each keeps its text in a subkey of its own, in a value named after the field.
inline constexpr QLatin1StringView ProxyServerKey{"Software\\Ludrick\\Proxy\\Server"};
inline constexpr QLatin1StringView ProxyServerValue{"ProxyServerEdit"};
inline constexpr QLatin1StringView ProxyPortKey{"Software\\Ludrick\\Proxy\\Port"};
inline constexpr QLatin1StringView ProxyPortValue{"ProxyportEdit"};
inline constexpr QLatin1StringView ProxyUserKey{"Software\\Ludrick\\Proxy\\User"};
inline constexpr QLatin1StringView ProxyUserValue{"ProxyUserEdit"};
inline constexpr QLatin1StringView ProxyPasswordKey{"Software\\Ludrick\\Proxy\\Passwort"};
inline constexpr QLatin1StringView ProxyPasswordValue{"ProxyPasswortEdit"};

// Column layouts of the results, query and car-park grids (see GridLayoutSettings).
inline constexpr QLatin1StringView Grid1Key{"Software\\Ludrick\\Grid1"};
inline constexpr QLatin1StringView Grid2Key{"Software\\Ludrick\\Grid2"};
inline constexpr QLatin1StringView Grid3Key{"Software\\Ludrick\\Grid3"};

} // namespace SettingsKeys
