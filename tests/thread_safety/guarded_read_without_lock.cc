// Must not compile under clang's -Wthread-safety -Werror: a guarded member
// read without its lock.
#include "core/mutex.h"

class Counter {
 public:
  int Peek() { return value_; }

 private:
  zev::Mutex mutex_;
  int value_ GUARDED_BY(mutex_) = 0;
};

int main() { return Counter().Peek(); }
