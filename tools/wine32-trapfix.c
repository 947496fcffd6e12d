/* Preloaded into every process of the 32-bit Wine root when it runs under
 * user-mode CPU emulation (tools/wine32.sh). The emulator reports every fault
 * signal with the trap number -1; 32-bit Wine reads that number to tell a page
 * fault from an illegal instruction, and would turn every access violation
 * into an illegal-instruction exception. This library wraps the fault
 * handlers Wine installs and, before each one runs, sets the trap number the
 * processor would have given, from the signal and its si_code. A signal that
 * already carries a trap number is passed on unchanged, so the library does
 * nothing where i386 code runs natively.
 *
 * Built without system headers (the machine need not have 32-bit ones); the
 * layouts below are those of the i386 Linux ABI and glibc. */

typedef unsigned int u32;

struct i386_sigaction { /* glibc's struct sigaction on i386 */
    void *handler;
    u32 mask[32];
    int flags;
    void (*restorer)(void);
};

typedef void (*info_handler)(int, void *, void *);

#define SA_SIGINFO 4
#define RTLD_NEXT ((void *)-1l)
#define SIGILL 4
#define SIGTRAP 5
#define SIGBUS 7
#define SIGFPE 8
#define SIGSEGV 11
#define SI_KERNEL 0x80
/* struct ucontext: flags, link, the stack (3 words), then the registers. */
#define GREGS_OFFSET 20
#define REG_TRAPNO 12

extern void *dlsym(void *, const char *);

static int (*real_sigaction)(int, const struct i386_sigaction *, struct i386_sigaction *);
static info_handler wrapped[65];

static int traps(int sig) {
    return sig == SIGILL || sig == SIGTRAP || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV;
}

static void fix_trap(int sig, void *info, void *context) {
    int code = ((int *)info)[2];
    u32 *gregs = (u32 *)((char *)context + GREGS_OFFSET);
    if ((int)gregs[REG_TRAPNO] == -1) {
        switch (sig) {
        case SIGSEGV: gregs[REG_TRAPNO] = code == SI_KERNEL ? 13 : 14; break; /* protection / page fault */
        case SIGBUS: gregs[REG_TRAPNO] = code == SI_KERNEL ? 13 : 17; break;  /* alignment check */
        case SIGILL: gregs[REG_TRAPNO] = 6; break;                           /* invalid opcode */
        case SIGTRAP: gregs[REG_TRAPNO] = code == 1 ? 3 : 1; break;           /* breakpoint / single step */
        case SIGFPE:                                                        /* divide, overflow, x87 */
            gregs[REG_TRAPNO] = code == 1 ? 0 : code == 2 ? 4 : 16;
            break;
        }
    }
    if (wrapped[sig]) wrapped[sig](sig, info, context);
}

static int call_real(int sig, const struct i386_sigaction *act, struct i386_sigaction *old) {
    if (!real_sigaction) real_sigaction = (int (*)(int, const struct i386_sigaction *, struct i386_sigaction *))dlsym(RTLD_NEXT, "sigaction");
    return real_sigaction(sig, act, old);
}

int sigaction(int sig, const struct i386_sigaction *act, struct i386_sigaction *old) {
    int result;
    info_handler before = sig > 0 && sig < 65 ? wrapped[sig] : 0;
    if (act && sig > 0 && sig < 65 && traps(sig) && (act->flags & SA_SIGINFO)
        && (unsigned long)act->handler > 1) {
        struct i386_sigaction copy = *act;
        wrapped[sig] = (info_handler)act->handler;
        copy.handler = (void *)fix_trap;
        result = call_real(sig, &copy, old);
        if (result != 0) wrapped[sig] = before;
    } else {
        result = call_real(sig, act, old);
        if (result == 0 && act && sig > 0 && sig < 65) wrapped[sig] = 0;
    }
    if (result == 0 && old && old->handler == (void *)fix_trap) old->handler = (void *)before;
    return result;
}

int __sigaction(int sig, const struct i386_sigaction *act, struct i386_sigaction *old) {
    return sigaction(sig, act, old);
}
