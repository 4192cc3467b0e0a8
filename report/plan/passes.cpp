// Workers, one a connection, take the next pass until none is left; the calling thread reports each pass as
// it ends. A statement is written only by the pass of its table, and the companies and shapes only read.
#include "report/plan/passes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "report/plan/fused.h"
#include "report/plan/held.h"

namespace {

// A pass being run: its held rows' slices, and how many of them are still to read.
struct Running {
  std::unique_ptr<HeldPass> held;
  std::atomic<std::size_t> left{0};
};

// What remains of a pass once its slices are read: the held rows' answers, then the fused queries of the rest.
void FinishPass(Database* database, Pass& pass, Running& running, StatementSet& statements,
                const CompaniesByKey& companies, const StopFlag* stop) {
  std::vector<std::size_t> queried = pass.queried;
  if (running.held && !running.held->Answer(statements, companies, pass.log)) {
    if (stop != nullptr && stop->load()) {
      pass.stopped = true;
      return;
    }
    queried.insert(queried.end(), pass.held.begin(), pass.held.end());
  }
  running.held.reset();
  pass.stopped = !RunFusedQueries(database, pass.table, std::move(queried), statements, pass.log, stop);
}

}  // namespace

void RunPasses(Database* database, std::vector<Pass>& passes, std::size_t jobs, StatementSet& statements,
               const CompaniesByKey& companies, std::size_t heldRows, const StopFlag* stop,
               const std::function<void(const Pass&)>& done) {
  // Every slice of every pass a task; a pass of no held rows one task.
  std::vector<Running> running(passes.size());
  std::vector<std::pair<std::size_t, std::size_t>> tasks;  // pass, slice
  for (std::size_t p = 0; p < passes.size(); ++p) {
    const std::size_t slices = std::max<std::size_t>(passes[p].slices.size(), 1);
    if (!passes[p].held.empty()) {
      running[p].held = std::make_unique<HeldPass>(passes[p].table, passes[p].held, statements, heldRows, slices);
    }
    running[p].left = slices;
    for (std::size_t s = 0; s < slices; ++s) tasks.emplace_back(p, s);
  }
  // The peers first, on this thread: each joins the snapshot while nothing else runs on the connection.
  std::vector<std::unique_ptr<Database>> peers;
  const std::size_t wanted = std::min(jobs, tasks.size());
  for (std::size_t j = 1; j < wanted; ++j) {
    std::string error;
    auto peer = database->OpenPeer(&error);
    if (!peer) break;  // the passes share the connections there are
    peers.push_back(std::move(peer));
  }
  std::vector<Database*> connections{database};
  for (const auto& peer : peers) connections.push_back(peer.get());

  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::size_t> finished;
  const auto work = [&](Database* connection) {
    for (std::size_t t; (t = next.fetch_add(1)) < tasks.size();) {
      const auto [p, s] = tasks[t];
      Pass& pass = passes[p];
      if (running[p].held) running[p].held->Read(connection, s, pass.slices.empty() ? "" : pass.slices[s]);
      // The last slice read finishes the pass.
      if (running[p].left.fetch_sub(1) != 1) continue;
      FinishPass(connection, pass, running[p], statements, companies, stop);
      const std::lock_guard<std::mutex> lock(mutex);
      finished.push_back(p);
      ended.notify_one();
    }
  };
  std::vector<std::thread> workers;
  for (Database* connection : connections) workers.emplace_back(work, connection);
  for (std::size_t reported = 0; reported < passes.size();) {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait(lock, [&] { return finished.size() > reported; });
    const std::vector<std::size_t> now(finished.begin() + static_cast<std::ptrdiff_t>(reported), finished.end());
    reported = finished.size();
    lock.unlock();
    if (done) {
      for (std::size_t p : now) done(passes[p]);
    }
  }
  for (std::thread& worker : workers) worker.join();
}
