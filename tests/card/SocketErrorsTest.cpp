#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct SocketErrorCase {
    const char* name;
    int systemError;
    int code;
};

void PrintTo(const SocketErrorCase& test, std::ostream* out) {
    *out << test.name;
}

class SocketErrorNumbers : public ::testing::TestWithParam<SocketErrorCase> {};

// The numbers end up in the messages users read and report ("Socket error 11001"), so each
// must be the Windows Sockets number of what happened.
TEST_P(SocketErrorNumbers, AreTheWindowsSocketsNumbers) {
    const SocketErrorCase& test = GetParam();
    EXPECT_EQ(SocketErrors::WinsockCode(test.systemError), test.code);
}

// The system's errors as a TCP client meets them on Linux.
INSTANTIATE_TEST_SUITE_P(
    SystemErrors, SocketErrorNumbers,
    ::testing::Values(SocketErrorCase{"Refused", ECONNREFUSED, 10061},
                      SocketErrorCase{"ResetByTheCard", ECONNRESET, 10054},
                      SocketErrorCase{"AccessDenied", EACCES, 10013},
                      SocketErrorCase{"NotPermitted", EPERM, 10013},
                      SocketErrorCase{"OutOfBuffers", ENOBUFS, 10055},
                      SocketErrorCase{"OutOfDescriptors", EMFILE, 10055},
                      SocketErrorCase{"TimedOut", ETIMEDOUT, 10060},
                      SocketErrorCase{"MessageTooLong", EMSGSIZE, 10040},
                      SocketErrorCase{"AddressInUse", EADDRINUSE, 10048},
                      SocketErrorCase{"AddressNotAvailable", EADDRNOTAVAIL, 10049},
                      SocketErrorCase{"FamilyUnsupported", EAFNOSUPPORT, 10045},
                      SocketErrorCase{"InProgress", EALREADY, 10036},
                      SocketErrorCase{"HostUnreachable", EHOSTUNREACH, 10065},
                      SocketErrorCase{"NetworkUnreachable", ENETUNREACH, 10051},
                      SocketErrorCase{"NetworkDown", ENETDOWN, 10050},
                      // Errors a TCP client never expects still give a number rather than none.
                      SocketErrorCase{"Unexpected", EIO, 10050},
                      SocketErrorCase{"NoErrorAtAll", 0, 10050}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
