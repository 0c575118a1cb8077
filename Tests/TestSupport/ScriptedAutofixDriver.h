/*
 * Lets a test play the services behind an autofix driver: the test scripts answers, hands the code
 * under test a driver made of lambdas, then reads back what was called. Each lambda first records
 * its operation and arguments, then takes the next answer from that operation's script. Records
 * and scripts live in one state shared by the fake and its drivers, so scripting can go on after a
 * driver is made. The call list and each script have a mutex of their own, so calls may come from
 * several threads.
 */
#pragma once

#include "CorvantaData/Autofix/AutofixDriver.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace corvanta::testing {

// A stand-in autofix driver for exercising the coordinator. Every call is recorded with its
// arguments as short texts; each operation answers from its script: queued answers first, in
// order, then the standing answer, else an empty value (none, false, empty, nothing).
//
//     ScriptedAutofixDriver fake;
//     fake.script.summary.then(summary);             // the first call answers this
//     fake.script.push.thenFail("rejected");         // the first push throws
//     fake.script.isDirty.always(true);
//     run(context(fake.driver()));
//     EXPECT_EQ(fake.calls("push"), (Calls{{"/wt", "abc123", "def456"}}));
class ScriptedAutofixDriver {
public:
    using Nothing = std::monostate;
    using Arguments = std::vector<std::string>;
    using Calls = std::vector<Arguments>;

    struct Call {
        std::string operation;
        Arguments arguments;
        // Lets a test compare a whole call list at once, operations and argument texts together.
        bool operator==(const Call&) const = default;
    };

    // T must be copyable, since std::function holds the answers, and default-constructible, since
    // an unscripted call returns T{}.
    template <class T> class Script {
    public:
        // Each use queues an answer for one call: after then(a) and then(b), the calls give a,
        // then b, and the third falls to the standing answer.
        void then(T value) {
            std::lock_guard lock(mutex_);
            queued_.push_back([value = std::move(value)] { return value; });
        }
        void thenFail(std::string message) {
            std::lock_guard lock(mutex_);
            // The return type is spelled out because a lambda that only throws would be deduced to
            // return void and would not fit std::function<T()>.
            queued_.push_back([message = std::move(message)]() -> T { throw std::runtime_error(message); });
        }
        // Any answer, computed at the call (it may throw).
        void thenAnswer(std::function<T()> answer) {
            std::lock_guard lock(mutex_);
            queued_.push_back(std::move(answer));
        }
        // Replaces an earlier standing answer, a failing one included. The closure returns a copy
        // of its value, so it can answer repeatedly.
        void always(T value) {
            std::lock_guard lock(mutex_);
            standing_ = [value = std::move(value)] { return value; };
        }
        void alwaysFail(std::string message) {
            std::lock_guard lock(mutex_);
            standing_ = [message = std::move(message)]() -> T { throw std::runtime_error(message); };
        }
        T next() {
            std::function<T()> answer;
            {
                // The lock covers only the choice of the answer. The answer itself runs after the
                // release, so it may block, throw or script this same operation without a
                // deadlock.
                std::lock_guard lock(mutex_);
                if (!queued_.empty()) {
                    answer = std::move(queued_.front());
                    queued_.pop_front();
                } else {
                    // Copied rather than moved, so that it stays for later calls.
                    answer = standing_;
                }
            }
            return answer ? answer() : T{};
        }

    private:
        std::mutex mutex_;
        std::deque<std::function<T()>> queued_;
        std::function<T()> standing_;
    };

    struct Scripts {
        Script<std::optional<PullRequestSummary>> summary;
        Script<std::vector<ReviewThread>> threads;
        Script<std::set<std::string>> writers;
        Script<std::optional<LocalReview>> localReview;
        Script<std::optional<AutofixDriver::Target>> target;
        Script<std::optional<std::string>> head;
        Script<bool> sameTree;
        Script<std::string> revision;
        Script<bool> isDirty;
        Script<std::optional<LocalFeedbackCollection>> collect;
        Script<std::vector<ReviewComment>> reviewComments;
        // Operations without a result use Nothing, because next() has to return a real value.
        // Their scripts serve to make a call throw or to run code during it.
        Script<Nothing> requestBot;
        Script<std::optional<std::string>> waitReason;
        Script<std::string> prepare;
        Script<Nothing> deliver;
        Script<std::optional<AutofixResult>> result;
        Script<std::string> push;
        Script<Nothing> resolve;
    };

    // Shared with every driver made from this fake, so answers and records outlive copies.
    ScriptedAutofixDriver() : state_(std::make_shared<State>()), script(state_->scripts) {}

    // Drivers made by repeated calls share the same queues: an answer taken through one is gone
    // for the others.
    AutofixDriver driver() const;

    std::vector<Call> calls() const {
        // The copy is made under the lock, so a test can walk the result while other threads still
        // record.
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    // The arguments of every call of one operation, in order.
    Calls calls(const std::string& operation) const {
        Calls found;
        // Works on one snapshot from the overload without arguments, which has released the lock
        // by the time the loop runs.
        for (const auto& call : calls())
            if (call.operation == operation)
                found.push_back(call.arguments);
        return found;
    }
    // The operations called, in order.
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const auto& call : calls())
            names.push_back(call.operation);
        return names;
    }

    // How arguments are recorded.
    static std::string describe(const PullRequestAutomation& record) { return record.url; }
    // A summary with url "u" and head commit "abc" is recorded as "u@abc"; without a head commit
    // it is "u@".
    static std::string describe(const PullRequestSummary& summary) {
        return summary.url + "@" + summary.headCommit.value_or("");
    }
    static std::string describe(const AutofixDriver::Target& target) { return target.worktree.path; }
    static std::string describe(const AutofixAttempt& attempt) { return attempt.id; }
    // A string literal passed to describe would land here, as a pointer converts to bool before it
    // converts to std::string. Pass texts as std::string.
    static std::string describe(bool value) { return value ? "true" : "false"; }
    static std::string describe(const std::string& text) { return text; }
    static std::string describe(ReviewBot bot) {
        return bot == ReviewBot::copilot ? "copilot" : "codeRabbit";
    }
    // Threads with the ids "a" and "b" become the single argument "a,b"; an empty list still takes
    // its place as an empty text.
    static std::string describe(const std::vector<ReviewThread>& threads) {
        std::string ids;
        for (const auto& thread : threads)
            ids += (ids.empty() ? "" : ",") + thread.id;
        return ids;
    }
    // Only the events identify a candidate in the records, so a test cannot see its other content
    // there.
    static std::string describe(const AutofixCandidate& candidate) {
        std::string events;
        for (const auto& event : candidate.events)
            events += (events.empty() ? "" : ",") + event;
        return events;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Call> calls;
        Scripts scripts;

        // Stores one text per value, in the order given. The handlers call this before they ask
        // for an answer, so a call whose answer throws is recorded too.
        template <class... Values> void record(std::string operation, const Values&... values) {
            std::lock_guard lock(mutex);
            calls.push_back({std::move(operation), Arguments{describe(values)...}});
        }
    };
    // Must stay declared before `script`: members are initialised in declaration order, and
    // `script` is bound to an object inside this state.
    std::shared_ptr<State> state_;

public:
    // A reference into the shared state, so a copy of the fake scripts the same operations as the
    // original.
    Scripts& script;
};

inline AutofixDriver ScriptedAutofixDriver::driver() const {
    // The lambdas capture this pointer by value and not the fake itself, so a driver stays usable
    // after the fake is gone.
    auto state = state_;
    AutofixDriver driver;
    driver.summary = [state](const auto& record, bool fresh) {
        state->record("summary", record, fresh);
        return state->scripts.summary.next();
    };
    driver.threads = [state](const auto& record, bool fresh) {
        state->record("threads", record, fresh);
        return state->scripts.threads.next();
    };
    // The threads are recorded as one argument of joined ids, so a call has three texts whatever
    // their number.
    driver.writers = [state](const auto& record, const auto& threads, bool fresh) {
        state->record("writers", record, threads, fresh);
        return state->scripts.writers.next();
    };
    driver.localReview = [state](const auto& record) {
        state->record("localReview", record);
        return state->scripts.localReview.next();
    };
    driver.target = [state](const auto& record, const auto& summary) {
        state->record("target", record, summary);
        return state->scripts.target.next();
    };
    driver.head = [state](const auto& target) {
        state->record("head", target);
        return state->scripts.head.next();
    };
    // The two revisions are recorded but not compared: unless a test scripts true, even equal ones
    // answer false.
    driver.sameTree = [state](const auto& target, const std::string& a, const std::string& b) {
        state->record("sameTree", target, a, b);
        return state->scripts.sameTree.next();
    };
    driver.revision = [state](const auto& target) {
        state->record("revision", target);
        return state->scripts.revision.next();
    };
    driver.isDirty = [state](const auto& target) {
        state->record("isDirty", target);
        return state->scripts.isDirty.next();
    };
    driver.collect = [state](const auto& record, const auto& target, bool wait) {
        state->record("collect", record, target, wait);
        return state->scripts.collect.next();
    };
    driver.reviewComments = [state](const auto& record, bool fresh) {
        state->record("reviewComments", record, fresh);
        return state->scripts.reviewComments.next();
    };
    // The value of next() is dropped. The call is still needed, as it uses up a queued answer and
    // lets a scripted failure reach the caller.
    driver.requestBot = [state](const auto& record, ReviewBot bot) {
        state->record("requestBot", record, bot);
        state->scripts.requestBot.next();
    };
    driver.waitReason = [state](const auto& target, const std::string& head) {
        state->record("waitReason", target, head);
        return state->scripts.waitReason.next();
    };
    driver.prepare = [state](const auto& record, const auto& summary, const auto& candidate) {
        state->record("prepare", record, summary, candidate);
        return state->scripts.prepare.next();
    };
    driver.deliver = [state](const auto& attempt, const std::string& prompt) {
        state->record("deliver", attempt, prompt);
        state->scripts.deliver.next();
    };
    driver.result = [state](const auto& attempt) {
        state->record("result", attempt);
        return state->scripts.result.next();
    };
    // The answer comes from the script alone and does not echo `commit`; unscripted, it is an
    // empty string.
    driver.push = [state](const auto& target, const auto& summary, const std::string& commit) {
        state->record("push", target, summary, commit);
        return state->scripts.push.next();
    };
    driver.resolve = [state](const auto& record, const std::string& threadID) {
        state->record("resolve", record, threadID);
        state->scripts.resolve.next();
    };
    return driver;
}

} // namespace corvanta::testing
