// Compiles clean under clang's -Wthread-safety -Werror: the same read as the
// negative fixture beside it, with the lock held, a helper that REQUIRES it,
// and a wait on a condition variable.
#include "core/mutex.h"

class Counter {
 public:
  int Peek() {
    zev::MutexLock lock(&mutex_);
    return ValueLocked();
  }
  void WaitForChange() {
    zev::MutexLock lock(&mutex_);
    int seen = value_;
    while (value_ == seen) changed_.Wait(&mutex_);
  }

 private:
  int ValueLocked() REQUIRES(mutex_) { return value_; }

  zev::Mutex mutex_;
  zev::CondVar changed_;
  int value_ GUARDED_BY(mutex_) = 0;
};

int main() { return Counter().Peek(); }
