# The commands a newcomer types on a fresh Debian machine (see README.md). The work is done by the scripts:
# scripts/deps.sh holds the one package list, scripts/test.sh configures, builds and tests one target.

.PHONY: demo test native m32 mingw bench fuzz memcheck package deps deps-demo clean

# All three targets: native with sanitizers, 32-bit Linux, 32-bit Windows under wine.
test: native m32 mingw

# The program on the demo account set: the native tree in Release (build/demo), the demo account set created
# (~/.local/share/vornix/demo.db, or $VORNIX_DEMO_DB) and the example report calculated on it.
demo: deps-demo
	cmake -S . -B build/demo -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Release -DVORNIX_TESTS=OFF
	cmake --build build/demo --target vornix_cli
	build/demo/bin/vornix demo

native m32 mingw: deps
	bash scripts/test.sh $@

# Every benchmark, then one table of its figures beside their goals.
bench: deps
	bash scripts/bench.sh

# The fuzz targets for a long run (FUZZ_SECONDS of wall time each, all at once), and valgrind over the tests;
# neither is part of `make test`, whose native target runs each fuzz target for a few seconds.
FUZZ_SECONDS ?= 600
fuzz: deps
	bash scripts/fuzz.sh long $(FUZZ_SECONDS)

memcheck: deps
	bash scripts/memcheck.sh

# The kit's packages: build/package/vornix_VERSION_amd64.deb and build/package-win/vornix-VERSION-win32.zip.
package: deps
	bash scripts/package.sh all

deps:
	bash scripts/deps.sh

# What the demo alone needs: no test, Windows, window or fuzzing tools.
deps-demo:
	bash scripts/deps.sh demo

clean:
	rm -rf build
