# SPDX-License-Identifier: LGPL-2.1-or-later
"""Dask helpers: an mbox or maildir archive as a dask.bag of message dicts."""
