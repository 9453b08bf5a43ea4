// Compiles clean under clang's -Wthread-safety -Werror: the same read as the
// negative fixtures beside it done right: the read with the lock held, a
// helper that REQUIRES it, a wait on a condition variable, and a function
// that EXCLUDES it called once the lock is let go (early, or by hand).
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
  void Add() {
    zev::MutexLock lock(&mutex_);
    ++value_;
    lock.Unlock();
    Wake();
  }
  void AddTwice() {
    mutex_.Lock();
    for (int i = 0; i < 2; ++i) {
      ++value_;
      mutex_.Unlock();
      Wake();
      mutex_.Lock();
    }
    mutex_.Unlock();
  }

 private:
  int ValueLocked() REQUIRES(mutex_) { return value_; }
  void Wake() EXCLUDES(mutex_) { changed_.SignalAll(); }

  zev::Mutex mutex_;
  zev::CondVar changed_;
  int value_ GUARDED_BY(mutex_) = 0;
};

int main() {
  Counter counter;
  counter.Add();
  counter.AddTwice();
  return counter.Peek() == 3 ? 0 : 1;
}
