# The commands a newcomer types on a fresh Debian machine (see README.md). The work is done by the scripts:
# scripts/deps.sh holds the one package list, scripts/test.sh configures, builds and tests one target.

.PHONY: test native m32 mingw bench fuzz memcheck deps clean

# All three targets: native with sanitizers, 32-bit Linux, 32-bit Windows under wine.
test: native m32 mingw

native m32 mingw bench: deps
	bash scripts/test.sh $@

# The fuzz targets for a long run (FUZZ_SECONDS of wall time each, all at once), and valgrind over the tests;
# neither is part of `make test`, whose native target runs each fuzz target for a few seconds.
FUZZ_SECONDS ?= 600
fuzz: deps
	bash scripts/fuzz.sh long $(FUZZ_SECONDS)

memcheck: deps
	bash scripts/memcheck.sh

deps:
	bash scripts/deps.sh

clean:
	rm -rf build
