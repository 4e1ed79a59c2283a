#include "step_operations.h"

// Placeholder until the operations land.
void apply_step_operation(const StepOperationInput &, int &, std::ostream &) {}
