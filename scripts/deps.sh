# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build needs, only those that are missing, and says which.
VEXTIL_BUILD_PACKAGES="cmake g++ ninja-build pkg-config libicu-dev nlohmann-json3-dev libssl-dev
 qt6-base-dev qt6-multimedia-dev libx11-dev libxi-dev libxtst-dev libxfixes-dev libxss-dev
 libxkbcommon-x11-dev libatspi2.0-dev libglib2.0-dev libsecret-1-dev"
VEXTIL_TEST_PACKAGES="googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
 xvfb xdotool x11-xkb-utils openbox trayer at-spi2-core dbus dbus-x11 xauth python3-gi gir1.2-gtk-3.0
 desktop-file-utils gnome-keyring"
# Only scripts/curate-wordlists reads these (the word lists ship curated).
VEXTIL_CURATION_PACKAGES="onboard-data scowl"

vextil_install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing Debian packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

vextil_configure() {
    local build_dir=$1; shift
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$VEXTIL_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
}
