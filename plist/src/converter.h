#pragma once

// Conversion between the binary and XML forms of a property list, in memory. Kept apart from
// the rest of the library so that the library which does the work stays out of its headers.

#include <string>
#include <string_view>

namespace proplist::converter {

// The XML form of a binary property list; false when binary is not one.
bool BinaryToXml(std::string_view binary, std::string& xml);
// The binary form of an XML property list; false when xml is not one.
bool XmlToBinary(std::string_view xml, std::string& binary);

}  // namespace proplist::converter
