// The image's load configuration, which the MinGW-w64 runtime here does not
// provide: Control Flow Guard's tables and check routines, and the stack
// protector's cookie, for the Windows loader to find. Laid out as the PE
// format's IMAGE_LOAD_CONFIG_DIRECTORY64 (x64 and ARM64 alike), up to the
// long-jump table; the linker takes the directory's size from the first
// field. The __guard_* tables and counts are defined by the linker. The
// cookie's name is the one each toolchain's stack protector reads.
// (C comments: the AArch64 assembler takes no '#' comment.)

#if defined(__MINGW32__)
#define STACK_COOKIE __stack_chk_guard
#else
#define STACK_COOKIE __security_cookie
#endif

        .section .rdata,"dr"
        .p2align 3
        .globl _load_config_used
_load_config_used:
        .long   load_config_end - _load_config_used  // Size
        .long   0               // TimeDateStamp
        .short  0, 0            // MajorVersion, MinorVersion
        .long   0, 0, 0         // GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
        .quad   0, 0, 0, 0, 0, 0 // DeCommit thresholds, LockPrefixTable, MaximumAllocationSize,
                                // VirtualMemoryThreshold, ProcessAffinityMask
        .long   0               // ProcessHeapFlags
        .short  0, 0            // CSDVersion, DependentLoadFlags
        .quad   0               // EditList
        .quad   STACK_COOKIE    // SecurityCookie: the loader gives it a random value
        .quad   0, 0            // SEHandlerTable, SEHandlerCount (x86 only)
        .quad   __guard_check_icall_fptr
        .quad   __guard_dispatch_icall_fptr
        .quad   __guard_fids_table
        .quad   __guard_fids_count
        .long   __guard_flags
        .short  0, 0            // CodeIntegrity: Flags, Catalog
        .long   0, 0            //                CatalogOffset, Reserved
        .quad   __guard_iat_table
        .quad   __guard_iat_count
        .quad   __guard_longjmp_table
        .quad   __guard_longjmp_count
load_config_end:

// Where the loader puts its own check and dispatch routines when the process
// runs with Control Flow Guard; until then, the defaults below. Read-only, as
// the loader expects.
        .section .00cfg,"dr"
        .p2align 3
        .globl __guard_check_icall_fptr
__guard_check_icall_fptr:
        .quad   uwpinfo_guard_check_icall
        .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
        .quad   uwpinfo_guard_dispatch_icall

        .text
        .p2align 4
// Checks the target (in rcx on x64, x15 on ARM64): without the loader's
// routine, every target passes.
uwpinfo_guard_check_icall:
        ret
        .p2align 4
// Calls the target (in rax on x64, x15 on ARM64), as an unguarded call would.
uwpinfo_guard_dispatch_icall:
#if defined(__aarch64__) || defined(_M_ARM64)
        br      x15
#else
        jmp     *%rax
#endif
