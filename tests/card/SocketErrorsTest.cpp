#include "SocketErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SocketErrorCase {
    const char* name;
    QAbstractSocket::SocketError error;
    const char* errorText;
    int code;
};

void PrintTo(const SocketErrorCase& test, std::ostream* out) {
    *out << test.name;
}

class SocketErrorNumbers : public ::testing::TestWithParam<SocketErrorCase> {};

// The numbers end up in the messages users read and report ("Socket error 11001"), so each
// must be the Windows Sockets number of what happened, whatever text Qt gives with it.
TEST_P(SocketErrorNumbers, AreTheWindowsSocketsNumbers) {
    const SocketErrorCase& test = GetParam();
    EXPECT_EQ(SocketErrors::WinsockCode(test.error, QString::fromLatin1(test.errorText)),
              test.code);
}

// Qt's own texts for the system's errors, as it words them on Linux.
INSTANTIATE_TEST_SUITE_P(
    QtErrors, SocketErrorNumbers,
    ::testing::Values(
        SocketErrorCase{"Refused", QAbstractSocket::ConnectionRefusedError, "Connection refused",
                        10061},
        SocketErrorCase{"ClosedByTheCard", QAbstractSocket::RemoteHostClosedError,
                        "The remote host closed the connection", 10054},
        SocketErrorCase{"HostNotFound", QAbstractSocket::HostNotFoundError, "Host not found",
                        11001},
        SocketErrorCase{"AccessDenied", QAbstractSocket::SocketAccessError, "Permission denied",
                        10013},
        SocketErrorCase{"OutOfResources", QAbstractSocket::SocketResourceError, "Out of resources",
                        10055},
        SocketErrorCase{"QtsOwnTimeOut", QAbstractSocket::SocketTimeoutError,
                        "Connection timed out", 10060},
        SocketErrorCase{"DatagramTooLarge", QAbstractSocket::DatagramTooLargeError,
                        "Datagram was too large to send", 10040},
        SocketErrorCase{"AddressInUse", QAbstractSocket::AddressInUseError,
                        "Address already in use", 10048},
        SocketErrorCase{"AddressNotAvailable", QAbstractSocket::SocketAddressNotAvailableError,
                        "The address is not available", 10049},
        SocketErrorCase{"Unsupported", QAbstractSocket::UnsupportedSocketOperationError,
                        "Unsupported socket operation", 10045},
        SocketErrorCase{"Unfinished", QAbstractSocket::UnfinishedSocketOperationError,
                        "Operation on socket is in progress", 10036},
        // NetworkError covers several system errors; only its text tells them apart.
        SocketErrorCase{"NetworkTimedOut", QAbstractSocket::NetworkError, "Connection timed out",
                        10060},
        SocketErrorCase{"NetworkTimedOutAnyCase", QAbstractSocket::NetworkError,
                        "connection TIMED OUT", 10060},
        SocketErrorCase{"HostUnreachable", QAbstractSocket::NetworkError, "Host unreachable",
                        10065},
        SocketErrorCase{"NetworkUnreachable", QAbstractSocket::NetworkError, "Network unreachable",
                        10051},
        SocketErrorCase{"OtherNetworkError", QAbstractSocket::NetworkError, "Unable to write",
                        10050},
        SocketErrorCase{"NetworkErrorWithoutText", QAbstractSocket::NetworkError, "", 10050},
        // Errors a TCP client never expects still give a number rather than none.
        SocketErrorCase{"Unknown", QAbstractSocket::UnknownSocketError, "Unknown error", 10050},
        SocketErrorCase{"ProxyRefused", QAbstractSocket::ProxyConnectionRefusedError,
                        "Connection to proxy refused", 10050},
        SocketErrorCase{"TimedOutTextOnAnotherError", QAbstractSocket::SocketAccessError,
                        "Connection timed out", 10013}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
