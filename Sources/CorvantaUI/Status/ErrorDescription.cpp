/*
 * Rethrows a stored exception to catch it by type; null returns early because rethrowing it is
 * undefined.
 */
#include "CorvantaUI/Status/ErrorDescription.h"

namespace corvanta {

std::string errorDescription(const std::exception_ptr& error) {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace corvanta
