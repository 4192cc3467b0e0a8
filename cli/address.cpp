// Account-set addresses: which database engine an address names, and how it is shown in messages.
#include "cli/address.h"

#include <regex>

bool IsPostgresAddress(const std::string& address) {
  return address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0;
}

std::string RedactAddress(const std::string& address) {
  if (!IsPostgresAddress(address)) return address;
  // user:PASSWORD@ in the authority, and password=PASSWORD among the parameters.
  static const std::regex userInfo(R"(^(postgres(ql)?://[^/@:]*):[^/@]*@)");
  static const std::regex parameter(R"(([?&]password=)[^&]*)", std::regex::icase);
  std::string text = std::regex_replace(address, userInfo, "$1:***@");
  return std::regex_replace(text, parameter, "$1***");
}

