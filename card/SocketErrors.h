#pragma once

// Socket errors are numbered as Windows Sockets numbers them, so that messages read the same
// on every platform ("Socket error 11001" is a failed host name lookup everywhere).
namespace SocketErrors {

constexpr int ConnectionRefused = 10061;     // WSAECONNREFUSED
constexpr int TimedOut = 10060;              // WSAETIMEDOUT
constexpr int HostUnreachable = 10065;       // WSAEHOSTUNREACH
constexpr int NetworkUnreachable = 10051;    // WSAENETUNREACH
constexpr int NetworkDown = 10050;           // WSAENETDOWN
constexpr int ConnectionReset = 10054;       // WSAECONNRESET
constexpr int HostNotFound = 11001;          // WSAHOST_NOT_FOUND
constexpr int AccessDenied = 10013;          // WSAEACCES
constexpr int NoBufferSpace = 10055;         // WSAENOBUFS
constexpr int MessageTooLong = 10040;        // WSAEMSGSIZE
constexpr int AddressInUse = 10048;          // WSAEADDRINUSE
constexpr int AddressNotAvailable = 10049;   // WSAEADDRNOTAVAIL
constexpr int OperationNotSupported = 10045; // WSAEOPNOTSUPP
constexpr int InProgress = 10036;            // WSAEINPROGRESS

// The number for a system error (errno) of a TCP client's socket. Errors a TCP client never
// expects still give a number rather than none: that of a network that is down.
int WinsockCode(int systemError);

} // namespace SocketErrors
