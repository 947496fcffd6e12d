/* Preloaded by bench/flush_cost.sh: the disk's flushes return at once, so
   that an install timed with it shows what the flushes cost. */
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
