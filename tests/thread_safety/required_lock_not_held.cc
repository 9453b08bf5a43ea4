// Must not compile under clang's -Wthread-safety -Werror: a helper that
// REQUIRES the lock (as the tree lister's Unlink does) called without it.
#include "core/mutex.h"

class List {
 public:
  void Drop() { UnlinkLocked(); }

 private:
  void UnlinkLocked() REQUIRES(mutex_) { --length_; }

  zev::Mutex mutex_;
  int length_ GUARDED_BY(mutex_) = 1;
};

int main() {
  List().Drop();
  return 0;
}
