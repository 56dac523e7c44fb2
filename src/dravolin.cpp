// The native sources live in one directory per subsystem (infinite, finite,
// expmv, simulation) and Makevars lists their objects. This file compiles to
// nothing and is not among those objects; it is here because R's package
// checks look for compiled sources at the top of src/.
