#include "commission_run.h"

#include "exchange.h"
#include "values.h"

namespace accesscfg::commission {

class CommissionRun::Observer : public RunObserver {
  public:
    Observer(CommissionRun& run, Callbacks& callbacks) : run_(run), callbacks_(callbacks) {
        before = callbacks.before;
    }
    void rowStarted(std::size_t row) override {
        if (callbacks_.started) callbacks_.started(row);
    }
    void rowEnded(std::size_t row, const RowResult& result) override {
        {
            const std::lock_guard hold(run_.lock_);
            RowEnd end{result.result, {}, std::nullopt};
            if (result.device) {
                end.interfaceName = result.device->interface.name;
                end.device = result.device->source;
            }
            run_.results_[row] = std::move(end);
        }
        if (callbacks_.ended) callbacks_.ended(row, result);
    }

  private:
    CommissionRun& run_;
    Callbacks& callbacks_;
};

CommissionRun::CommissionRun(Plan plan, RunSettings settings, RunEnvironment environment)
    : plan_(std::move(plan)),
      settings_(std::move(settings)),
      environment_(std::move(environment)),
      results_(plan_.rows.size()) {
    // The run's own stop, beside whatever the caller's environment already asked for.
    environment_.stop = [this, outer = environment_.stop] { return stop_.stopped() || (outer && outer()); };
    environment_.abandon = [this, outer = environment_.abandon] {
        return stop_.abandoned() || (outer && outer());
    };
}

CommissionRun::~CommissionRun() {
    if (thread_.joinable()) {
        stop_.request();
        stop_.request();
        thread_.join();
    }
}

void CommissionRun::start(Callbacks callbacks) {
    running_ = true;
    thread_ = std::thread([this, callbacks = std::move(callbacks)]() mutable {
        Observer observer(*this, callbacks);
        bool allDone = false;
        std::string error;
        try {
            allDone = runPlan(plan_, settings_, environment_, planCards(plan_, settings_, environment_),
                              tracer_, observer);
        } catch (const std::exception& e) {
            error = e.what();
        }
        running_ = false;
        if (callbacks.finished) callbacks.finished(allDone, error);
    });
}

void CommissionRun::wait() {
    if (thread_.joinable()) thread_.join();
}

std::vector<std::optional<CommissionRun::RowEnd>> CommissionRun::results() const {
    const std::lock_guard hold(lock_);
    return results_;
}

}  // namespace accesscfg::commission
