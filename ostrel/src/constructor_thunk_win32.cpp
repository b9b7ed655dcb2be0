// COstrel's constructor as the platform's compiler calls it: `this` in ECX
// (thiscall, as GCC's), and `this` back in EAX, which GCC's constructor does
// not give. Ostrel.def exports this thunk as ??0COstrel@@QAE@XZ.
#include "ostrel.h"

asm(".text\n"
    ".globl _ostrel_COstrel_constructor\n"
    "_ostrel_COstrel_constructor:\n"
    "    pushl %ecx\n"
    "    call __ZN7COstrelC1Ev\n"
    "    popl %eax\n"
    "    ret\n");
