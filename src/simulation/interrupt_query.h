// How the simulator and the Newick writer ask whether the user has
// interrupted: through a query that the host program installs
// (simulation_set_interrupt_query; the package installs R's flag when it is
// loaded), so that the simulation links without the R boundary. Until a
// query is installed nothing interrupts.
#pragma once

// Nonzero once the user has interrupted.
using SimulationInterruptQuery = int (*)(void);

// Installs the query; null goes back to "never interrupted".
void simulation_set_interrupt_query(SimulationInterruptQuery query);

// The installed query's answer: nonzero once the user has interrupted.
int simulation_interrupted();
