#pragma once

namespace corvanta {

// What a finished branch action of the pull-request tab achieved; the footer's branch buttons show
// "Rebased", "Signed" or "Pushed" afterwards.
enum class BranchOutcome { rebased, signed_, pushed };

} // namespace corvanta
