# Sourced by the benchmark scripts: nginx on a free loopback port, serving from a work folder.
# start_loopback_nginx WORK LOCATION PROBE
#   WORK      the benchmark's temp folder (nginx keeps its pid, log and temp files there)
#   LOCATION  what the server block serves, e.g. "root $work/www;"
#   PROBE     a path that answers once nginx is up
# Sets `port`. The caller's cleanup kills "$WORK/nginx.pid".
start_loopback_nginx() {
  local work=$1 location=$2 probe=$3
  mkdir -p "$work/tmp"
  # A free loopback port: one that nothing answers on.
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  cat > "$work/nginx.conf" <<CONF
worker_processes 4;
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
  server {
    listen 127.0.0.1:$port;
    $location
  }
}
CONF
  /usr/sbin/nginx -c "$work/nginx.conf" -p "$work"
  for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port$probe" && return 0; sleep 0.1; done
  echo "nginx did not answer on port $port" >&2
  return 1
}
