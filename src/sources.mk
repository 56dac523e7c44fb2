# The native sources of the package, one list per subsystem; src/Makevars
# builds the package from them and tests/cpp/Makefile the C++ tests.

# R boundary: the entry points, the call frame that reads R arguments, the
# interrupt flag and the registration of the routines
R_SOURCES = r/call_frame.cpp r/infTreeEval.cpp r/dravolinEval.cpp \
  r/rDravolin.cpp r/RSimEpi.cpp r/RSimTrees.cpp r/RNewick.cpp \
  r/interrupt.cpp r/init.cpp

# Closed-form birth-death-sampling likelihood
INFINITE_SOURCES = infinite/bdss_q.cpp infinite/bdss_likelihood.cpp

# Action of the matrix exponential
EXPMV_SOURCES = expmv/dlapst.cpp expmv/dlarpc.cpp expmv/dlacn1.cpp \
  expmv/theta_taylor.cpp expmv/select_taylor_degree.cpp expmv/norm_am.cpp \
  expmv/get_theta.cpp expmv/inf_norm.cpp expmv/expmv.cpp

# Finite-population likelihood
FINITE_SOURCES = finite/expo_state.cpp finite/rates.cpp finite/generator.cpp \
  finite/norms.cpp finite/events.cpp finite/integrator.cpp \
  finite/workspace.cpp finite/integrate.cpp finite/likelihood.cpp

# Epidemic and tree simulation
SIMULATION_SOURCES = simulation/infected_order.cpp simulation/sim_trees.cpp \
  simulation/branching_times.cpp simulation/to_array.cpp \
  simulation/inf_times.cpp simulation/newick.cpp

DRAVOLIN_SOURCES = $(R_SOURCES) $(INFINITE_SOURCES) $(EXPMV_SOURCES) \
  $(FINITE_SOURCES) $(SIMULATION_SOURCES)
