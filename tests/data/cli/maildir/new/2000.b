From: new@example.org
Subject: in new

new body
