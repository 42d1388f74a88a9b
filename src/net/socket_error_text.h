#pragma once

#include <string>

namespace ps {

// The text of a socket error number ("Connection refused" for 10061), "Not a WinSock
// error" for a number outside the table.
std::string socketErrorText(int error);

}  // namespace ps
