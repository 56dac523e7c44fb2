// The native sources live in one directory per subsystem (r, infinite,
// finite, expmv, simulation) and Makevars.sources lists them. This file
// compiles to nothing and is not among them; it is here because R's package
// checks look for compiled sources at the top of src/.
