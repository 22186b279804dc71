#!/usr/bin/env bash
# A private Postfix for the mail tests, on loopback only, next to (never
# instead of) any system one: its own configuration, queue and mailboxes
# under DIR, run as root like the test command.
#   postfix_lab.sh start DIR PORT CLOSING_PORT   every mail to *@isp.example lands in
#       DIR/mail/box/new; the end of each message is held 3 s (a content
#       filter's pause); grey@isp.example is greylisted (450); PORT needs a
#       full hello name; CLOSING_PORT answers every connection with 421.
#   postfix_lab.sh start DIR PORT CLOSING_PORT LOGIN_PORT CERT KEY   also
#       LOGIN_PORT: STARTTLS with CERT and KEY, then a login through a
#       private Dovecot (user "tester", password "s3cret pw") that offers
#       CRAM-MD5 only, before any mail is taken.
#   postfix_lab.sh stop DIR
set -euo pipefail
command=$1 dir=$2
case $command in
  start)
    port=$3 closing=$4 login=${5:-} cert=${6:-} key=${7:-}
    mkdir -p "$dir/etc" "$dir/spool" "$dir/data" "$dir/mail"
    uid=$(id -u postfix) gid=$(id -g postfix)
    chown postfix:postfix "$dir/data" "$dir/mail"
    cat >"$dir/etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $dir/spool
data_directory = $dir/data
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = mx.isp.example
mydomain = isp.example
myorigin = isp.example
mydestination =
mynetworks = 127.0.0.0/8
relayhost =
alias_maps =
alias_database =
virtual_mailbox_domains = isp.example
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = static:box/
virtual_uid_maps = static:$uid
virtual_gid_maps = static:$gid
maillog_file_prefixes = $dir
maillog_file = $dir/maillog
smtpd_helo_required = yes
smtpd_helo_restrictions = reject_invalid_helo_hostname, reject_non_fqdn_helo_hostname
smtpd_recipient_restrictions = check_recipient_access texthash:$dir/etc/grey, permit_mynetworks, reject_unauth_destination
smtpd_end_of_data_restrictions = sleep 3, permit
CONF
    echo "grey@isp.example 450 4.7.1 Greylisted, try again later" >"$dir/etc/grey"
    echo "127.0.0.1 421 4.3.2 Service shutting down" >"$dir/etc/closing"
    # The packaged services, with the two SMTP ports instead of port 25.
    sed -e '/^smtp  *inet/d' -e '/^#/d' /etc/postfix/master.cf >"$dir/etc/master.cf.base"
    {
      echo "127.0.0.1:$port inet n - n - - smtpd"
      echo "127.0.0.1:$closing inet n - n - - smtpd -o smtpd_delay_reject=no -o { smtpd_client_restrictions = check_client_access texthash:$dir/etc/closing }"
      echo "postlog unix-dgram n - n - 1 postlogd"
      grep -v '^postlog' "$dir/etc/master.cf.base"
    } >"$dir/etc/master.cf"
    rm "$dir/etc/master.cf.base"
    if [ -n "$login" ]; then
      mkdir -p "$dir/dovecot/run" "$dir/dovecot/state"
      echo 'tester:{PLAIN}s3cret pw' >"$dir/dovecot/users"
      cat >"$dir/dovecot/dovecot.conf" <<CONF
base_dir = $dir/dovecot/run
state_dir = $dir/dovecot/state
protocols = none
log_path = $dir/dovecot/log
ssl = no
disable_plaintext_auth = no
# A wrong password is answered at once, so the tests stay quick.
auth_failure_delay = 0
auth_mechanisms = plain login cram-md5
passdb {
  driver = passwd-file
  args = $dir/dovecot/users
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=/nonexistent
}
service auth {
  unix_listener $dir/dovecot/auth {
    mode = 0666
  }
}
CONF
      dovecot -c "$dir/dovecot/dovecot.conf"
      cp "$cert" "$dir/etc/cert.pem"
      cp "$key" "$dir/etc/key.pem"
      # Plain-text logins are switched off, so CRAM-MD5 is all it offers.
      echo "127.0.0.1:$login inet n - n - - smtpd -o smtpd_tls_security_level=encrypt -o smtpd_tls_cert_file=$dir/etc/cert.pem -o smtpd_tls_key_file=$dir/etc/key.pem -o smtpd_sasl_auth_enable=yes -o smtpd_sasl_type=dovecot -o smtpd_sasl_path=$dir/dovecot/auth -o smtpd_sasl_tls_security_options=noanonymous,noplaintext -o smtpd_recipient_restrictions=permit_sasl_authenticated,reject" >>"$dir/etc/master.cf"
    fi
    postfix -c "$dir/etc" check
    postfix -c "$dir/etc" start
    ;;
  stop)
    postfix -c "$dir/etc" stop || true
    if [ -f "$dir/dovecot/dovecot.conf" ]; then doveadm -c "$dir/dovecot/dovecot.conf" stop || true; fi
    ;;
  *) echo "usage: $0 start DIR PORT CLOSING_PORT [LOGIN_PORT CERT KEY] | stop DIR" >&2; exit 2 ;;
esac
