# The two commands: `make demo` and `make test`. Both install what is missing first.
.PHONY: all demo test bench package build-ci build-release format tsan fuzz clean

all: demo

demo:
	scripts/install-deps
	cmake --preset release
	cmake --build --preset release
	scripts/demo build/release/stage

test:
	scripts/install-deps
	cmake --preset ci
	cmake --build --preset ci
	scripts/run-tests build/ci

# Whole-process phonebook figures (zavroctl against wc -l and a Python loader) and the in-process ones.
bench:
	scripts/install-deps
	cmake --preset release
	cmake --build --preset release --target zavroctl zavro-pbgen bench_phonebook
	python3 bench/phonebook_ratios.py --in-process

# The Debian package (release flags, the distribution's layout): build/package/zavroconnect_<version>_<arch>.deb.
package:
	scripts/install-deps
	cmake --preset package
	cmake --build --preset package
	cd build/package && cpack -G DEB

tsan:
	scripts/install-deps
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

fuzz:
	scripts/install-deps
	cmake --preset fuzz
	cmake --build --preset fuzz

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
