# Wraps the two CMake presets. `make` builds the three modules into dist/;
# `make test` runs every test; `make release` writes the user package
# dist/Duoscope-<version>.zip. All install what they lack first; the builds
# themselves are in scripts/build.sh.
.PHONY: modules native test release demo clean

modules:
	./scripts/build.sh modules

native:
	./scripts/build.sh native

test:
	./scripts/run-tests.sh

release: modules
	python3 scripts/package.py dist

demo: modules
	./scripts/demo.sh

clean:
	rm -rf build dist
