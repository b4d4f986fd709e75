# Sourced by the benchmark and end-to-end scripts: nginx on a free loopback port, serving from a
# work folder.
# start_loopback_nginx WORK LOCATION PROBE [HTTP]
#   WORK      the caller's temp folder (nginx keeps its pid, log and temp files there)
#   LOCATION  what the server block serves, e.g. "root $work/www;"
#   PROBE     a path that answers once nginx is up
#   HTTP      more directives for the http block (a proxy's cache, say)
# Sets `port`. The caller's cleanup kills "$WORK/nginx.pid".
start_loopback_nginx() {
  local work=$1 location=$2 probe=$3 http=${4:-}
  mkdir -p "$work/tmp"
  # Ports below the kernel's range for outgoing connections, which the machine's clients hold by
  # the thousand. Whatever else binds one first (a server of a test running beside this one), nginx
  # says so and another is tried: nginx itself is the only test of a free port that cannot race.
  local ephemeral=32768 attempt out
  read -r ephemeral _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$ephemeral" -gt 12000 ] || ephemeral=32768
  for attempt in $(seq 20); do
    port=$((10000 + RANDOM % (ephemeral - 10000)))
    cat > "$work/nginx.conf" <<CONF
worker_processes 4;
$( [ "$(id -u)" = 0 ] && echo "user root;" )
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 10000;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  $http
  server {
    listen 127.0.0.1:$port;
    $location
  }
}
CONF
    # Without "daemon off" nginx returns once its socket listens, or fails naming the reason.
    if out=$(/usr/sbin/nginx -c "$work/nginx.conf" -p "$work" 2>&1); then
      # Connections wait in the socket's queue until a worker takes them; a loaded machine may be
      # slow to start one.
      for _ in $(seq 300); do curl -sf -o /dev/null "http://127.0.0.1:$port$probe" && return 0; sleep 0.1; done
      echo "nginx on port $port did not serve $probe within 30 s" >&2
      cat "$work/error.log" >&2
      return 1
    fi
    grep -q "Address already in use" <<<"$out" || { echo "$out" >&2; return 1; }
  done
  echo "nginx found no free loopback port in 20 attempts" >&2
  return 1
}
