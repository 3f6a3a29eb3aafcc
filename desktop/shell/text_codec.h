// Conversions between the program's QString texts and the Windows-1252 bytes of files and the engine.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace corvalin {

// Characters outside Windows-1252 become '?'.
std::string ToCp1252(const QString& text);
QString FromCp1252(std::string_view bytes);

}  // namespace corvalin
