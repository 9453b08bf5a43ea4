// A mutex, its scoped lock and a condition variable that carry clang's
// capability attributes, so that `-Wthread-safety` checks which state each
// lock guards and which functions must hold it. libstdc++'s std::mutex and
// std::lock_guard carry none, so the checker could not see them. Everything
// here is std:: underneath; GCC ignores the attributes.
#ifndef ZEV_CORE_MUTEX_H_
#define ZEV_CORE_MUTEX_H_

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ZEV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZEV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZEV_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZEV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZEV_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ZEV_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ZEV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ZEV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ZEV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZEV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZEV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ZEV_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS ZEV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace zev {

class CondVar;

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  [[nodiscard]] bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // Tells the checker the caller holds it where the analysis cannot follow
  // (a lambda run under the lock); asserts nothing at run time.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `*mutex` from its construction to its end, or to Unlock().
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_->Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets the mutex go before the scope ends (to wake others outside it).
  void Unlock() RELEASE() {
    held_ = false;
    mutex_->Unlock();
  }

 private:
  Mutex* mutex_;
  bool held_ = true;
};

// A condition variable waited on with a Mutex held: Wait gives the mutex up
// while it sleeps and holds it again when it returns.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex* mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex->mutex_, std::adopt_lock);
    cv_.wait(lock);
    (void)lock.release();  // still held: the caller's lock lets it go
  }
  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace zev

#endif  // ZEV_CORE_MUTEX_H_
