#include "CorvantaData/Terminal/QuoltClient.h"

namespace corvanta {

std::vector<SnapshotRow> QuoltClient::snapshotRows() const {
    return {};
}

std::vector<QuoltPane> QuoltClient::panes() const {
    return {};
}

QuoltClient::Foreground QuoltClient::foreground(const std::string&) const {
    return {};
}

std::optional<std::int64_t> QuoltClient::shellPID(const std::string&) const {
    return std::nullopt;
}

std::optional<std::string> QuoltClient::readPane(const std::string&, std::int64_t) const {
    return std::nullopt;
}

std::optional<std::string> QuoltClient::readOutput(const std::string&, std::int64_t) const {
    return std::nullopt;
}

} // namespace corvanta
