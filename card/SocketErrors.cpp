#include "SocketErrors.h"

namespace SocketErrors {

int WinsockCode(QAbstractSocket::SocketError error, const QString& errorText) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError:
        return ConnectionReset;
    case QAbstractSocket::HostNotFoundError:
        return HostNotFound;
    case QAbstractSocket::SocketAccessError:
        return AccessDenied;
    case QAbstractSocket::SocketResourceError:
        return NoBufferSpace;
    case QAbstractSocket::SocketTimeoutError:
        return TimedOut;
    case QAbstractSocket::DatagramTooLargeError:
        return MessageTooLong;
    case QAbstractSocket::AddressInUseError:
        return AddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return AddressNotAvailable;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return OperationNotSupported;
    case QAbstractSocket::UnfinishedSocketOperationError:
        return InProgress;
    case QAbstractSocket::NetworkError:
        if (errorText.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
            return TimedOut;
        if (errorText.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return HostUnreachable;
        if (errorText.contains(QLatin1String("Network unreachable"), Qt::CaseInsensitive))
            return NetworkUnreachable;
        return NetworkDown;
    default:
        return NetworkDown;
    }
}

} // namespace SocketErrors
