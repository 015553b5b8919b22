#pragma once

#include <string>

#include "core_domain/errors.h"
#include "data_remote/file_system_exception.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos::test {

// The plain message of what the call throws, "timed out" or "transport" for a lost answer, "(none)" when it
// succeeds: one column in the tables of cloud client failures.
template <class Call>
std::string failureTextOf(Call&& call) {
    try {
        call();
    } catch (const HttpFailure& e) {
        return e.message();
    } catch (const FormatException& e) {
        return e.message();
    } catch (const StateError& e) {
        return e.message();
    } catch (const FileSystemException& e) {
        return e.message();
    } catch (const RemoteTransportException& e) {
        return e.timedOut() ? "timed out" : "transport";
    }
    return "(none)";
}

}  // namespace pos::test
