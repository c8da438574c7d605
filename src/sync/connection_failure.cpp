/*
 * Both functions classify a captured exception by rethrowing it and letting the catch clauses sort
 * it by type, then by the kind of a ConnectionError. The protocol test is the narrower one:
 * whatever it accepts, the connection test accepts too.
 */
#include "sync/connection_failure.h"

#include "net/connection_error.h"
#include "sync/session/offline_imap_session.h"

namespace tolvex {

bool isConnectionFailure(const std::exception_ptr& failure) {
    // Rethrowing a null exception_ptr is undefined behaviour, so "no failure" is answered before
    // the try.
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectionError& error) {
        switch (error.kind()) {
        case ConnectionError::Kind::network:
        case ConnectionError::Kind::timeout:
        case ConnectionError::Kind::cancelled:
        case ConnectionError::Kind::protocol:
            return true;
        // A kind not listed above, including one added later, does not count as a connection
        // failure.
        default:
            return false;
        }
    } catch (const OfflineIMAPSession::Offline&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isProtocolFailure(const std::exception_ptr& failure) {
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectionError& error) {
        return error.kind() == ConnectionError::Kind::protocol;
    } catch (...) {
        return false;
    }
}

} // namespace tolvex
