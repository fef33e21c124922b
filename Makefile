# Wraps the two CMake presets. `make` builds the three modules into dist/;
# `make test` runs every test; `make release` writes the user package
# dist/Duoscope-<version>.zip. All install what they lack first.
.PHONY: modules native test release demo clean

modules:
	./scripts/setup.sh build
	cmake --preset modules >/dev/null
	cmake --build --preset modules
	mkdir -p dist
	cp build/modules/dist/Tandemis.auf build/modules/dist/Tandemis97.auf \
	   build/modules/dist/Tandemis96.auf dist/

native:
	./scripts/setup.sh test
	cmake --preset native >/dev/null
	cmake --build --preset native

test:
	./scripts/run-tests.sh

release: modules
	python3 scripts/package.py dist

demo: modules
	./scripts/demo.sh

clean:
	rm -rf build dist
