# Everything starts here: `make run` and `make test` install what is missing,
# configure, build, and then start the program or run every test.
BUILD      ?= build
WINDOWS_BUILD ?= build-windows
GENERATOR  ?= Ninja
JOBS       ?= $(shell nproc)
CTEST_ARGS ?=
ARGS       ?=
PREFIX     ?= /usr/local

.PHONY: deps configure build windows run demo test test-windows test-sanitize test-asan test-tsan fuzz bench install uninstall package clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# NETNS=1 starts the program inside a private network namespace of its own,
# for trying it on a machine whose network must not be touched.
run: build
ifeq ($(NETNS),1)
	tests/netns/netns-run -- $(BUILD)/quorvel $(ARGS)
else
	$(BUILD)/quorvel $(ARGS)
endif

# The window beside a small network of its own (python3-zeroconf in a second
# private namespace): a first run that shows something.
demo: build
	scripts/demo $(BUILD) $(ARGS)

# The Windows build's tests run under Wine beside the Linux ones; the set-up
# has installed Wine, so they are registered (a missing Wine fails them).
# The heavier Windows suites only run in make test-windows.
test: build windows
	@cmake -S . -B $(BUILD) -DQUORVEL_WINE_TESTS=ON -DQUORVEL_WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD) >/dev/null
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE '^windows-heavy$$' $(CTEST_ARGS)

# Everything beneath the window cross-built for 64-bit Windows with mingw-w64,
# statically linked: the libraries, the console browser quorvel.exe and the
# unit-test binaries that the Wine runs use.
windows: deps
	@cmake -S . -B $(WINDOWS_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DQUORVEL_BUILD_WINDOW=OFF >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Every Windows suite under Wine, the heavier ones too.
test-windows: build windows
	@cmake -S . -B $(BUILD) -DQUORVEL_WINE_TESTS=ON -DQUORVEL_WINDOWS_BUILD=$(CURDIR)/$(WINDOWS_BUILD) >/dev/null
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L '^windows' $(CTEST_ARGS)

# The same tests built with AddressSanitizer+UBSan and with ThreadSanitizer.
# ThreadSanitizer looks only at calls our instrumented code makes: Qt's own
# thread pool frees, from its pooled threads, what it allocated, synchronised
# in ways an uninstrumented library cannot show.
test-sanitize: test-asan test-tsan

test-asan: deps
	@cmake -S . -B build-asan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) $(CTEST_ARGS)

test-tsan: deps
	@cmake -S . -B build-tsan -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$(CURDIR)/tests/sanitizer/tsan.supp \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# libFuzzer targets (clang), run from the committed corpus.
FUZZ_RUNS ?= 1000000
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	tests/dnswire/fuzz/run-fuzz build-fuzz $(FUZZ_RUNS)

# Benchmarks and scale runs: not part of CI.
bench: deps
	@cmake -S . -B build-bench -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	bench/run-all build-bench

# make install [PREFIX=/usr] [DESTDIR=/staging]: the program, its desktop
# entry, icons, AppStream metadata and manual page; make uninstall [DESTDIR=...]
# removes what the last install wrote (build/install_manifest.txt).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(CURDIR)/$(BUILD)/install_manifest.txt -P packaging/uninstall.cmake

# The Debian package, from the build as it is: build/quorvel_<version>_<arch>.deb.
package: build
	cmake --build $(BUILD) --target deb

clean:
	rm -rf build build-windows build-asan build-tsan build-fuzz build-bench
