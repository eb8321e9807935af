# Sourced by the bench scripts: nginx serving a folder statically on a free
# loopback port, with its configuration, pid and temp folders under a work
# folder of its own. Sets nginx_port and nginx_pid; the caller stops it.
#   start_nginx ROOT WORK [WORKERS]
start_nginx() {
    local root=$1 dir=$2/nginx workers=${3:-1}
    nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    mkdir -p "$dir"
    cat > "$dir/nginx.conf" <<CONF
daemon off;
worker_processes $workers;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 100000;
    client_body_temp_path $dir/body;
    proxy_temp_path $dir/proxy;
    fastcgi_temp_path $dir/fastcgi;
    uwsgi_temp_path $dir/uwsgi;
    scgi_temp_path $dir/scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $root;
    }
}
CONF
    nginx -e "$dir/error.log" -c "$dir/nginx.conf" -p "$dir" &
    nginx_pid=$!
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && return 0
        sleep 0.05
    done
    echo "nginx did not start" >&2
    return 1
}
