/*
 * Translates errno values into the Winsock numbers declared in the header, with one stateless
 * switch. Several system errors can share one number, so the result cannot be turned back into an
 * errno.
 */
#include "SocketErrors.h"

#include <cerrno>

namespace SocketErrors {

int WinsockCode(int systemError) {
    switch (systemError) {
    case ECONNREFUSED:
        return ConnectionRefused;
    case ECONNRESET:
    case ECONNABORTED:
        return ConnectionReset;
    case ETIMEDOUT:
        return TimedOut;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return HostUnreachable;
    case ENETUNREACH:
        return NetworkUnreachable;
    case EACCES:
    case EPERM:
        return AccessDenied;
    case ENOBUFS:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
        return NoBufferSpace;
    case EMSGSIZE:
        return MessageTooLong;
    case EADDRINUSE:
        return AddressInUse;
    case EADDRNOTAVAIL:
        return AddressNotAvailable;
    case EOPNOTSUPP:
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        return OperationNotSupported;
    case EINPROGRESS:
    case EALREADY:
        return InProgress;
    // Any value without a case lands here, zero included, so callers should ask only after a call
    // has failed.
    default:
        return NetworkDown;
    }
}

} // namespace SocketErrors
