/* Counts, forever: enough firmware to have code, constants and data. */
#include <stdint.h>

extern uint32_t _stack_top, _data, _data_end, _data_load, _bss, _bss_end;
void reset(void);

/* No code refers to this table, so used stops the compiler dropping it. */
__attribute__((section(".vectors"), used)) static const void* const vectors[] = {&_stack_top, (void*)reset};

static const char name[] = "line 3";
static uint32_t count = 3;
volatile uint32_t shown;

void reset(void) {
  const uint32_t* from = &_data_load;
  /* Until this copy has run, count does not hold its initial 3. */
  for (uint32_t* to = &_data; to < &_data_end;) *to++ = *from++;
  for (uint32_t* to = &_bss; to < &_bss_end;) *to++ = 0;
  /* The mask keeps the index in 0..3, inside name's seven bytes. */
  for (;;) shown = count++ + (uint32_t)name[count & 3];
}
