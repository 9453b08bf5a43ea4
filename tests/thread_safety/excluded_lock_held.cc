// Must not compile under clang's -Wthread-safety -Werror: a function that
// EXCLUDES the lock (a wake-up made outside it, as the tree lister's Wake)
// called with the lock held.
#include "core/mutex.h"

class Queue {
 public:
  void Push() {
    zev::MutexLock lock(&mutex_);
    ++length_;
    Wake();
  }

 private:
  void Wake() EXCLUDES(mutex_) { ready_.Signal(); }

  zev::Mutex mutex_;
  zev::CondVar ready_;
  int length_ GUARDED_BY(mutex_) = 0;
};

int main() {
  Queue().Push();
  return 0;
}
