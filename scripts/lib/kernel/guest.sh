# Shared by scripts/kernel-test: fetching a Debian kernel into a cache (never installing
# it on the host), building the guest's initramfs and booting it under qemu.

# The Debian kernel image package the "linux-image-amd64" meta-package points at, or
# $TBR_KERNEL_PACKAGE when set.
tbr_kernel_package_name() {
  if [ -n "${TBR_KERNEL_PACKAGE:-}" ]; then
    echo "$TBR_KERNEL_PACKAGE"
    return 0
  fi
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}

# Fetches the kernel image and the three HID modules into $1/<package>/ once and prints
# that folder. Only vmlinuz and the modules are unpacked; the package is not installed.
tbr_kernel_fetch() {
  local cache=$1
  local package
  package=$(tbr_kernel_package_name)
  if [ -z "$package" ]; then
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q >&2 || true
    package=$(tbr_kernel_package_name)
  fi
  if [ -z "$package" ]; then
    # Offline: any kernel fetched before will do.
    local previous
    previous=$(ls -d "$cache"/linux-image-*/ 2>/dev/null | tail -n 1)
    [ -n "$previous" ] && [ -f "$previous/complete" ] || {
      echo "kernel-test: cannot tell which kernel package to fetch" >&2
      return 1
    }
    echo "${previous%/}"
    return 0
  fi

  local dir=$cache/$package
  if [ -f "$dir/complete" ]; then
    echo "$dir"
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir/download" "$dir/unpacked" "$dir/modules"
  # apt's own cache may hold the package already (a machine that installed it, or a CI
  # image that keeps its downloads); a download goes there too when it may, for the next
  # run on a fresh checkout. apt checked either file against the signed index.
  local archives=/var/cache/apt/archives version cached=""
  version=$(apt-cache policy "$package" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
  [ -n "$version" ] && cached=$archives/${package}_${version//:/%3a}_amd64.deb
  if [ -n "$cached" ] && [ -f "$cached" ]; then
    echo "kernel-test: $package from apt's cache" >&2
    cp "$cached" "$dir/download/" || return 1
  else
    echo "kernel-test: fetching $package" >&2
    (cd "$dir/download" && apt-get download -q -o APT::Sandbox::User=root "$package" >&2) ||
      return 1
    if [ -n "$cached" ] && [ -w "$archives" ] && [ -f "$dir/download/${cached##*/}" ]; then
      cp "$dir/download/${cached##*/}" "$cached.partial" && mv "$cached.partial" "$cached" || rm -f "$cached.partial"
    fi
  fi
  dpkg-deb --fsys-tarfile "$dir"/download/*.deb |
    tar -x -C "$dir/unpacked" --wildcards --no-anchored \
      'vmlinuz-*' 'drivers/hid/hid.ko*' 'drivers/hid/hid-generic.ko*' 'drivers/hid/uhid.ko*' ||
    return 1
  cp "$(find "$dir/unpacked" -name 'vmlinuz-*' | head -n 1)" "$dir/vmlinuz" || return 1
  local module file
  for module in hid hid-generic uhid; do
    file=$(find "$dir/unpacked" -path "*/drivers/hid/$module.ko*" | head -n 1)
    # Newer kernels ship compressed modules; busybox insmod wants them plain.
    case "$file" in
      *.ko) cp "$file" "$dir/modules/$module.ko" ;;
      *.ko.xz) xz -dc "$file" >"$dir/modules/$module.ko" ;;
      *.ko.zst) zstd -qdc "$file" >"$dir/modules/$module.ko" ;;
      *.ko.gz) gzip -dc "$file" >"$dir/modules/$module.ko" ;;
      *) echo "kernel-test: $package has no $module module" >&2; return 1 ;;
    esac || return 1
  done
  rm -rf "$dir/download" "$dir/unpacked"
  touch "$dir/complete"
  echo "$dir"
}

# Copies a program and every shared library it loads (as ldd resolves them) into the
# guest root $1, the program under /opt/tbr/bin.
tbr_guest_add_program() {
  local root=$1 program=$2
  install -D -m 0755 "$program" "$root/opt/tbr/bin/$(basename "$program")"
  local library
  for library in $(ldd "$program" | awk '/=> \// { print $3 } /^\t\// { print $1 }'); do
    [ -e "$root$library" ] || install -D -m 0755 "$(readlink -f "$library")" "$root$library"
  done
}

# Builds the guest root in $1 (busybox, /init, the modules from $2, the test list $3) and
# packs it into $1.cpio.gz. Programs are added by the caller before packing.
tbr_guest_root_init() {
  local root=$1 kernel_dir=$2 test_list=$3 here
  here=$(dirname "${BASH_SOURCE[0]}")
  rm -rf "$root"
  mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,lib/modules,opt/tbr/bin}
  install -m 0755 /bin/busybox "$root/bin/busybox"
  install -m 0755 "$here/init" "$root/init"
  cp "$kernel_dir"/modules/*.ko "$root/lib/modules/"
  cp "$test_list" "$root/etc/tbr-guest-tests"
}

tbr_guest_pack() {
  local root=$1
  (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) | gzip -1 >"$root.cpio.gz"
}

# Boots the guest and copies its serial console to $4 (and to stdout); bounded by $3
# seconds in all. No default devices: the network card's boot ROM alone costs seconds.
# The processor is emulated (TCG), which works everywhere at the speed the guest programs'
# limits allow for: a /dev/kvm that opens is no proof that KVM runs a guest (on nested
# virtual machines the guest has hung right after the boot loader). TBR_KERNEL_TEST_KVM=1
# uses KVM where it is known to work.
tbr_guest_boot() {
  local kernel=$1 initramfs=$2 limit=$3 log=$4
  local accel=(-accel tcg)
  [ "${TBR_KERNEL_TEST_KVM:-0}" = 1 ] && [ -w /dev/kvm ] && accel=(-accel kvm -accel tcg)
  timeout --kill-after=10 "$limit" qemu-system-x86_64 "${accel[@]}" \
    -nodefaults -nographic -serial stdio -monitor none -no-reboot -m 512 -smp 1 \
    -kernel "$kernel" -initrd "$initramfs" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3" </dev/null |
    sed -u -e 's/\r//g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1bc//g' | tee "$log"
  return "${PIPESTATUS[0]}"
}
