# The commands a newcomer types on a fresh Debian machine (see README.md). The work is done by the scripts:
# scripts/deps.sh holds the one package list, scripts/test.sh configures, builds and tests one target.

.PHONY: test native m32 mingw bench deps clean

# All three targets: native with sanitizers, 32-bit Linux, 32-bit Windows under wine.
test: native m32 mingw

native m32 mingw bench: deps
	bash scripts/test.sh $@

deps:
	bash scripts/deps.sh

clean:
	rm -rf build
